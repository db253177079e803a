#include "trovex/error.hpp"

#include <atomic>
#include <cstdlib>
#include <vector>

namespace trovex {

namespace {
std::atomic<int> g_panic{-1};
}

bool panic_enabled() {
    int v = g_panic.load(std::memory_order_relaxed);
    if (v < 0) {
        v = std::getenv("TROVEX_PANIC") != nullptr ? 1 : 0;
        g_panic.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void set_panic_enabled(bool on) { g_panic.store(on ? 1 : 0, std::memory_order_relaxed); }

TrovexError TrovexError::message(std::string msg, std::source_location place) {
    TrovexError e;
    e.d_->message = std::move(msg);
    e.d_->place = place;
    return e;
}

TrovexError TrovexError::with_context(std::string msg, std::string context, std::source_location place) {
    TrovexError e;
    e.d_->message = std::move(msg);
    e.d_->context = std::move(context);
    e.d_->place = place;
    return e;
}

TrovexError TrovexError::wrap(TrovexError inner, std::optional<std::string> context, std::source_location place) {
    if (inner.is_fault()) return inner;
    TrovexError e;
    e.d_->context = std::move(context);
    e.d_->place = place;
    e.d_->source = std::make_unique<TrovexError>(std::move(inner));
    return e;
}

TrovexError TrovexError::fault(std::string msg, std::source_location place) {
    TrovexError e;
    e.d_->message = std::move(msg);
    e.d_->place = place;
    e.d_->fault = true;
    return e;
}

TrovexError TrovexError::clone() const {
    TrovexError e;
    e.d_->message = d_->message;
    e.d_->context = d_->context;
    e.d_->place = d_->place;
    e.d_->fault = d_->fault;
    if (d_->source) e.d_->source = std::make_unique<TrovexError>(d_->source->clone());
    return e;
}

const TrovexError& TrovexError::root() const {
    const TrovexError* e = this;
    while (e->source()) e = e->source();
    return *e;
}

std::string TrovexError::first_message() const {
    for (const TrovexError* e = this; e; e = e->source())
        if (e->message()) return *e->message();
    return {};
}

std::string TrovexError::to_string() const {
    std::string out;
    for (const TrovexError* e = this; e; e = e->source()) {
        std::string link;
        if (e->message()) link = *e->message();
        if (e->context()) {
            if (!link.empty()) link += ' ';
            link += '(' + *e->context() + ')';
        }
        if (link.empty()) continue;
        if (!out.empty()) out += ": ";
        out += link;
    }
    if (out.empty()) out = "decoder error";
    return out;
}

platform::Error TrovexError::to_platform() const {
    std::vector<const TrovexError*> links;
    for (const TrovexError* e = this; e; e = e->source()) links.push_back(e);
    platform::Error out(links.back()->message().value_or("decoder error"));
    if (links.back()->context()) out.context(*links.back()->context());
    for (size_t i = links.size() - 1; i-- > 0;) {
        const TrovexError* e = links[i];
        if (e->message()) out.context(*e->message());
        if (e->context()) out.context(*e->context());
    }
    return out;
}

std::unexpected<TrovexError> raise_fault(std::string msg, std::source_location place) {
    if (panic_enabled()) throw DecoderFault(msg);
    return std::unexpected<TrovexError>(TrovexError::fault(std::move(msg), place));
}

TrovexError wrap_error_source(TrovexError inner, std::source_location place) {
    return TrovexError::wrap(std::move(inner), std::nullopt, place);
}

}  // namespace trovex
