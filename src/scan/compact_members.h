// Members of the scan's list of files that most entries share or leave unset,
// kept small so that a list of a million files stays a small part of the
// scan's memory: an unset member costs a pointer, and the folder all of an
// album's tracks name is held once for them all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tonarium {

// What an unset text member reads as.
inline const std::string& no_text()
{
    static const std::string empty;
    return empty;
}

// A value most entries lack, held out of line: an optional whose empty state
// costs one pointer. Copies are deep.
template <typename T>
class Rare {
public:
    Rare() = default;
    Rare(std::nullopt_t) {}
    Rare(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other)
    {
        if (this != &other)
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    Rare& operator=(T value)
    {
        value_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    Rare& operator=(std::nullopt_t)
    {
        value_.reset();
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    void reset() { value_.reset(); }

    friend bool operator==(const Rare& a, const Rare& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    // Against a record's optional member: spelt out in both directions, so
    // that std::optional's comparison with a plain value is never chosen.
    friend bool operator==(const Rare& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const std::optional<T>& b, const Rare& a) { return a == b; }
    friend bool operator!=(const Rare& a, const std::optional<T>& b) { return !(a == b); }
    friend bool operator!=(const std::optional<T>& b, const Rare& a) { return !(a == b); }
    // The value as a record keeps it.
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

private:
    std::unique_ptr<T> value_;
};

// Text most entries leave empty (an error, a picture's path), held out of
// line: empty costs one pointer.
class RareText {
public:
    RareText() = default;
    RareText(std::string text) { *this = std::move(text); }
    RareText(const char* text) : RareText(std::string(text)) {}
    RareText& operator=(std::string text)
    {
        if (text.empty())
            text_.reset();
        else
            text_ = std::move(text);
        return *this;
    }
    RareText& operator=(const char* text) { return *this = std::string(text); }

    bool empty() const { return !text_; }
    const std::string& str() const { return text_ ? *text_ : no_text(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const RareText& a, const RareText& b) { return a.str() == b.str(); }
    friend bool operator==(const RareText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const RareText& a, const char* b) { return a.str() == b; }
    friend std::string operator+(const std::string& a, const RareText& b) { return a + b.str(); }
    friend std::string operator+(const RareText& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const char* a, const RareText& b) { return a + b.str(); }

private:
    Rare<std::string> text_;
};

// Text that many entries hold alike (the folder every track of an album
// names), shared by the copies of one value.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    bool empty() const { return str().empty(); }
    const std::string& str() const { return text_ ? *text_ : no_text(); }
    operator const std::string&() const { return str(); }

    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
    friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }

private:
    std::shared_ptr<const std::string> text_;
};

}  // namespace tonarium
