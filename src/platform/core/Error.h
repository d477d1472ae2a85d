#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "platform/core/Assert.h"

namespace montrelle {

// What went wrong, in the form every fallible call hands back: a domain that
// says whose codes these are, the code, a text a user may read, and the
// error that caused it, if any.
struct Error {
    std::string domain;
    int code = 0;
    std::string message;
    std::shared_ptr<const Error> underlying;

    Error() = default;
    Error(std::string domain_, int code_, std::string message_, std::shared_ptr<const Error> underlying_ = nullptr)
        : domain(std::move(domain_))
        , code(code_)
        , message(std::move(message_))
        , underlying(std::move(underlying_))
    {
    }

    // The message followed by the messages of the errors under it.
    std::string fullDescription() const;
};

// A value or the error that stopped it from being made.
template <typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    ErrorOr(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool isError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !isError(); }

    T& value() &
    {
        MONTRELLE_ASSERT(!isError(), "value() of an error");
        return std::get<0>(m_storage);
    }
    const T& value() const&
    {
        MONTRELLE_ASSERT(!isError(), "value() of an error");
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        MONTRELLE_ASSERT(!isError(), "value() of an error");
        return std::get<0>(std::move(m_storage));
    }
    T releaseValue() { return std::move(value()); }

    const Error& error() const
    {
        MONTRELLE_ASSERT(isError(), "error() of a value");
        return std::get<1>(m_storage);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error)
        : m_error(std::make_shared<Error>(std::move(error)))
    {
    }

    bool isError() const { return m_error != nullptr; }
    explicit operator bool() const { return !isError(); }
    const Error& error() const
    {
        MONTRELLE_ASSERT(isError(), "error() of a success");
        return *m_error;
    }
    // Nothing to hand over; present so that MONTRELLE_TRY reads alike for both.
    void releaseValue() const { }

private:
    std::shared_ptr<Error> m_error;
};

}

// Evaluates an ErrorOr expression once: an error is returned from the calling
// function as it is, otherwise the expression's value is what remains (nothing
// for ErrorOr<void>). A GNU statement expression, which GCC and Clang both
// take; __extension__ keeps -Wpedantic quiet about it.
#define MONTRELLE_TRY(...)                                        \
    __extension__({                                               \
        auto&& _montrelle_try_result = (__VA_ARGS__);             \
        if (_montrelle_try_result.isError())                      \
            return _montrelle_try_result.error();                 \
        std::move(_montrelle_try_result).releaseValue();          \
    })
