#pragma once

#include "python/binding/errors.hpp"
#include "python/binding/signature.hpp"

#include <cstddef>
#include <utility>

namespace qz::py {

// What a callable `Fn` receives: one borrowed value per parameter of `Fn::signature`, null
// for an omitted optional one. Parameters are reached by position, and a conversion takes the
// parameter's name from the signature, so each name is written once, in the declaration.
template <class Fn> struct Arguments {
    PyObject* const* values;
};

// The value given for parameter `I`, unconverted; null when an optional one was omitted.
template <std::size_t I, class Fn> PyObject* given(Arguments<Fn> args) noexcept {
    static_assert(I < Fn::signature.params.size(), "no such parameter");
    return args.values[I];
}

// Parameter `I` run through `convert`, which returns an optional value, empty with the Python
// error set on failure; a TypeError then names the parameter.
template <std::size_t I, class Fn, class Convert>
auto argument(Arguments<Fn> args, Convert&& convert) {
    auto value = std::forward<Convert>(convert)(given<I>(args));
    if (!value) wrap_argument_error(Fn::signature.params[I].name);
    return value;
}

} // namespace qz::py
