#include "trovex/error.hpp"

#include <atomic>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace trovex {

namespace {
std::atomic<int> g_panic{-1};
// -1 outside any PanicScope, else 0 or 1.
thread_local int t_panic = -1;
}

bool panic_env_set() { return std::getenv("TROVEX_PANIC") != nullptr; }

PanicScope::PanicScope(bool on) : saved_(t_panic) { t_panic = on ? 1 : 0; }
PanicScope::~PanicScope() { t_panic = saved_; }

bool panic_enabled() {
    if (t_panic >= 0) return t_panic == 1;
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

TrovexError TrovexError::bare(std::source_location place) {
    TrovexError e;
    e.d_->place = place;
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

std::string_view source_file_name(std::string_view path) {
    // The last "trovex/" that begins a path component: the library's own
    // folders below it have other names.
    for (size_t at = path.size(); at-- > 0;) {
        if (path.compare(at, 7, "trovex/") == 0 && (at == 0 || path[at - 1] == '/')) return path.substr(at);
    }
    while (path.starts_with("../") || path.starts_with("./")) path.remove_prefix(path.starts_with("./") ? 2 : 3);
    return path;
}

std::string TrovexError::display() const {
    std::string out;
    std::vector<const TrovexError*> links;
    for (const TrovexError* e = this; e; e = e->source()) links.push_back(e);
    for (size_t i = links.size(); i-- > 0;) {
        const TrovexError* e = links[i];
        if (e->message()) {
            out += *e->message();
            out += '\n';
        }
        out += "at ";
        out += source_file_name(e->place().file_name());
        out += fmt::format(":{}:{}\n", e->place().line(), e->place().column());
        if (e->context()) {
            out += "  (";
            out += *e->context();
            out += ")\n";
        }
    }
    return out;
}

std::string TrovexError::debug() const { return "TrovexError(\"" + display() + "\")"; }

std::unexpected<TrovexError> raise_fault(std::string msg, std::source_location place) {
    if (panic_enabled()) throw DecoderFault(msg);
    return std::unexpected<TrovexError>(TrovexError::fault(std::move(msg), place));
}

TrovexError wrap_error_source(TrovexError inner, std::source_location place) {
    return TrovexError::wrap(std::move(inner), std::nullopt, place);
}
TrovexError with_literal_context(TrovexError inner, std::source_location place) {
    return TrovexError::wrap(std::move(inner), std::string("Literal"), place);
}
TrovexError with_distance_bits_context(TrovexError inner, std::source_location place) {
    return TrovexError::wrap(std::move(inner), std::string("DistanceBits"), place);
}
TrovexError with_distance_lsb_context(TrovexError inner, std::source_location place) {
    return TrovexError::wrap(std::move(inner), std::string("DistanceLsb"), place);
}

}  // namespace trovex
