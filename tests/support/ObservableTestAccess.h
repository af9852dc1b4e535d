#pragma once
#include <type_traits>
#include <utility>

#include "model/Observable.h"

// Tests only: stores a value past its setter, neither applying the setter's rules nor telling
// anyone, for a state the model never reaches on its own (a running firmware behind the closed
// port of a test without a unit).
struct CObservableTestAccess {
    template <class T>
    static void StoreSilently(CObservableValue<T>& value, std::type_identity_t<T> stored) {
        value.m_value = std::move(stored);
    }
};
