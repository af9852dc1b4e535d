#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Types.h"

// A format given either as text or as a string id, as every reporting call takes it. It points
// at the caller's text: pass it on, do not keep it.
struct TextOrId {
    TextOrId(const char* text) : m_text(text) {}
    TextOrId(const std::string& text) : m_text(text.c_str()) {}
    TextOrId(UINT id) : m_id(id) {}
    TextOrId(int id) : m_id(static_cast<UINT>(id)) {}

    bool IsId() const { return m_text == nullptr; }
    UINT GetId() const { return m_id; }
    // The text, loading it when this is an id; empty for a null text or an unknown id.
    std::string Resolve() const;

    const char* m_text = nullptr;
    UINT m_id = 0;
};

// One argument of Format, kept with its kind so that every conversion reads a value of the
// type it expects, whatever the caller passed.
struct FormatArg {
    enum Kind { None, Signed, Unsigned, Float, Text, Pointer };
    Kind kind = None;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    std::string_view s;
    const void* p = nullptr;
};

namespace format_detail {

template <class V>
FormatArg MakeArg(const V& v) {
    using D = std::decay_t<V>;
    FormatArg a;
    if constexpr (std::is_array_v<V>) {
        a.kind = FormatArg::Text;
        a.s = std::string_view(static_cast<const char*>(v));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = FormatArg::Text;
        a.s = v;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = FormatArg::Text;
        a.s = v ? std::string_view(v) : std::string_view();
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Signed;
        a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Unsigned;
        a.u = v;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Float;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = FormatArg::Pointer;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(std::is_pointer_v<D>, "Format takes numbers, enums, texts and pointers");
    }
    return a;
}

}  // namespace format_detail

// printf-style formatting over typed arguments. Conversions: d i u x X o c s p e E f F g G a A
// and %%, with flags, width, precision (also *) and length modifiers. A conversion without an
// argument prints nothing, %n is ignored, and an argument of another kind is converted, so a
// text that happens to contain '%' can never read past the arguments given. Without a length
// modifier integers are 32 bits wide (as %u of -1 gives 4294967295).
std::string FormatArgs(const std::string& format, std::span<const FormatArg> args);

template <class... A>
std::string Format(TextOrId format, A&&... args) {
    const FormatArg list[] = {format_detail::MakeArg(args)..., FormatArg{}};
    return FormatArgs(format.Resolve(), std::span<const FormatArg>(list, sizeof...(A)));
}
