#pragma once
// Errors are values: a message plus an optional cause. Wrapping puts a short context phrase in
// front of the cause's message, separated by ": ", and keeps the cause reachable.

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/format.h"

namespace nuvra {

class Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    // A leaf error that also carries a list of items for callers to show apart from the message
    // (the rules a checked file breaks, say).
    Error(std::string message, std::vector<std::string> details)
        : m_message(std::move(message)), m_details(std::move(details)) {}

    // "context: cause" with the cause kept for inspection.
    static Error wrap(const std::string& context, const Error& cause) {
        Error e(context + ": " + cause.message());
        e.m_cause = std::make_shared<const Error>(cause);
        return e;
    }

    const std::string& message() const { return m_message; }
    // The wrapped error, or nullptr for a leaf error.
    const Error* cause() const { return m_cause.get(); }
    // The innermost error of the chain.
    const Error& root() const { return m_cause ? m_cause->root() : *this; }
    const std::vector<std::string>& details() const { return m_details; }

private:
    std::string m_message;
    std::shared_ptr<const Error> m_cause;
    std::vector<std::string> m_details;
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(const std::string& context, const Error& cause) {
    return std::unexpected<Error>(Error::wrap(context, cause));
}

} // namespace nuvra
