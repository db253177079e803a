#pragma once
// A small channel: bounded (capacity > 0) or unbounded (capacity 0), closed
// from either side. send fails once the receiver is gone; recv returns
// nothing once the channel is closed and drained.
//
// `Sender` counts the senders of a channel: when the last copy is dropped
// the channel closes, so its receiver learns that nothing more will come.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

template <typename T>
class Channel {
public:
    explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}

    // Waits while the channel is full. Returns false when the channel was closed.
    bool send(T value) {
        std::unique_lock lock(mu_);
        not_full_.wait(lock, [&] { return closed_ || capacity_ == 0 || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(value));
        not_empty_.notify_one();
        return true;
    }

    // Does not wait. Returns false when full or closed.
    bool try_send(T value) {
        std::lock_guard lock(mu_);
        if (closed_ || (capacity_ != 0 && items_.size() >= capacity_)) return false;
        items_.push_back(std::move(value));
        not_empty_.notify_one();
        return true;
    }

    // Waits for a value; nothing once closed and empty.
    std::optional<T> recv() {
        std::unique_lock lock(mu_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return v;
    }

    // Waits at most `timeout` for a value; nothing on time-out or once
    // closed and empty (`finished` tells the two apart).
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mu_);
        not_empty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return v;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mu_);
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return v;
    }

    // After close, send fails at once and recv drains what is left.
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        not_full_.notify_all();
        not_empty_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

    // Closed and nothing left to receive.
    bool finished() const {
        std::lock_guard lock(mu_);
        return closed_ && items_.empty();
    }

private:
    std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable not_full_, not_empty_;
    std::deque<T> items_;
    bool closed_ = false;
};

// One of the counted senders of a channel. Copies share the count; when the
// last one is dropped the channel closes.
template <typename T>
class Sender {
public:
    Sender() = default;

    // False when the channel was closed (its receiver is gone).
    bool send(T value) const { return closer_ && closer_->channel->send(std::move(value)); }
    explicit operator bool() const { return closer_ != nullptr; }

    // A first sender of the channel.
    static Sender of(std::shared_ptr<Channel<T>> channel) {
        Sender s;
        s.closer_ = std::make_shared<Closer>(std::move(channel));
        return s;
    }

private:
    struct Closer {
        explicit Closer(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
        ~Closer() { channel->close(); }
        Closer(const Closer&) = delete;
        Closer& operator=(const Closer&) = delete;
        std::shared_ptr<Channel<T>> channel;
    };
    std::shared_ptr<Closer> closer_;
};

}  // namespace platform
