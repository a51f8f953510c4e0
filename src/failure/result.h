#pragma once
// The one way a call below the programs reports that it failed: a value, not
// an exception. A `Failure` says what kind of failure it was (what a caller
// branches on) and why, in one line that names no file unless the call's
// contract says so. `Result<T>` holds either the call's value or its
// failure; `Status` is `Result<void>`: nothing, or a failure.
//
//   if (auto kept = keep_record(store, row); !kept) say(kept.error().reason);
//
// Header only, so that every scanner library can use it without a link.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tonarium {

enum class FailureKind {
    other,
    not_found,  // the thing asked for is not there
    busy,       // another program held it longer than the wait allows
    read_only,  // it can be read but not written
    full,       // the disk or the file system's quota is full
    damaged,    // the bytes are there but corrupt
    refused,    // not ours to use (another program's file, a newer format)
    bad_input,  // the input is malformed or outside what is handled
    io,         // reading or writing failed
    out_of_memory,
};

struct Failure {
    FailureKind kind = FailureKind::other;
    std::string reason;
};

inline Failure failure(std::string reason, FailureKind kind = FailureKind::other)
{
    return Failure{kind, std::move(reason)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failed) : held_(std::in_place_index<1>, std::move(failed)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& operator*() & { return *std::get_if<0>(&held_); }
    const T& operator*() const& { return *std::get_if<0>(&held_); }
    T&& operator*() && { return std::move(*std::get_if<0>(&held_)); }
    T* operator->() { return std::get_if<0>(&held_); }
    const T* operator->() const { return std::get_if<0>(&held_); }

    Failure& error() & { return *std::get_if<1>(&held_); }
    const Failure& error() const& { return *std::get_if<1>(&held_); }
    Failure&& error() && { return std::move(*std::get_if<1>(&held_)); }

private:
    std::variant<T, Failure> held_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Failure failed) : failed_(std::move(failed)), failed_at_all_(true) {}

    bool has_value() const { return !failed_at_all_; }
    explicit operator bool() const { return has_value(); }

    Failure& error() & { return failed_; }
    const Failure& error() const& { return failed_; }
    Failure&& error() && { return std::move(failed_); }

private:
    Failure failed_;
    bool failed_at_all_ = false;
};

using Status = Result<void>;

}  // namespace tonarium
