// Typed native functions for the script machine. The machine calls every native through one
// function type; these wrappers turn that call into a call of a plain typed function, and check
// at compile time that the function's types are the ones its signature letters announce (a
// function pointer cast to another prototype would pass doubles and ints in the wrong registers).
#pragma once

#include "ZXScriptVM.h"

#include <cstddef>
#include <type_traits>
#include <utility>

template <size_t N>
struct ZXSSignature {
    wchar_t text[N] = {};
    constexpr ZXSSignature(const wchar_t (&s)[N])
    {
        for (size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    static constexpr size_t Letters() { return N - 1; }
};

namespace zxs_detail {

template <class T> constexpr wchar_t ArgLetter()
{
    if constexpr (std::is_same_v<T, int>) return L'i';
    else if constexpr (std::is_same_v<T, double>) return L'd';
    else if constexpr (std::is_same_v<T, const wchar_t*>) return L's';
    else return 0;
}
template <class R> constexpr wchar_t ResultLetter()
{
    if constexpr (std::is_void_v<R>) return L'V';
    else if constexpr (std::is_same_v<R, int>) return L'I';
    else if constexpr (std::is_same_v<R, double>) return L'D';
    else if constexpr (std::is_same_v<R, const wchar_t*>) return L'S';
    else return 0;
}
template <class R, class... A, size_t N> constexpr bool Matches(const ZXSSignature<N>& sig)
{
    if (ZXSSignature<N>::Letters() != 1 + sizeof...(A) || sig.text[0] != ResultLetter<R>())
        return false;
    const wchar_t letters[] = {ArgLetter<A>()..., 0};
    for (size_t i = 0; i < sizeof...(A); ++i) {
        if (sig.text[i + 1] != letters[i])
            return false;
    }
    return true;
}

template <class T> T Get(const ZXSVal& v)
{
    if constexpr (std::is_same_v<T, int>) return v.num;
    else if constexpr (std::is_same_v<T, double>) return v.dbl;
    else return v.text.GetString();
}
template <class R> void Put(ZXSVal& out, R value)
{
    if constexpr (std::is_same_v<R, int>) out = ZXSVal::Int(value);
    else if constexpr (std::is_same_v<R, double>) out = ZXSVal::Double(value);
    else out = ZXSVal::String(value ? value : L"");
}

template <auto Fn> struct WrapGlobal;
template <class R, class... A, R (*Fn)(A...)> struct WrapGlobal<Fn> {
    template <size_t... I> static void Call(const ZXSVal* args, ZXSVal& result, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) Fn(Get<A>(args[I])...);
        else Put<R>(result, Fn(Get<A>(args[I])...));
    }
    static void Global(void*, const ZXSVal* args, int, ZXSVal& result)
    {
        Call(args, result, std::index_sequence_for<A...>());
    }
    template <size_t N> static constexpr bool Fits(const ZXSSignature<N>& sig) { return Matches<R, A...>(sig); }
};
template <auto Fn> struct WrapMember;
template <class R, class O, class... A, R (*Fn)(O*, A...)> struct WrapMember<Fn> {
    template <size_t... I> static void Call(O* object, const ZXSVal* args, ZXSVal& result, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) Fn(object, Get<A>(args[I])...);
        else Put<R>(result, Fn(object, Get<A>(args[I])...));
    }
    static void WithObject(void* object, const ZXSVal* args, int, ZXSVal& result)
    {
        Call(static_cast<O*>(object), args, result, std::index_sequence_for<A...>());
    }
    template <size_t N> static constexpr bool FitsObject(const ZXSSignature<N>& sig) { return Matches<R, A...>(sig); }
    using Object = O;
};

}  // namespace zxs_detail

// ZXSRegisterGlobal<L"Is", &Len>(engine, L"Len") registers int Len(const wchar_t*).
template <ZXSSignature Sig, auto Fn, class Engine>
int ZXSRegisterGlobal(Engine& engine, const wchar_t* name)
{
    static_assert(zxs_detail::WrapGlobal<Fn>::Fits(Sig), "native function types differ from its signature letters");
    return engine.RegisterGlobalApi(name, Sig.text, &zxs_detail::WrapGlobal<Fn>::Global);
}

// ZXSRegisterMember<L"Vsi", &Show>(engine, L"Show", window) registers void Show(Window*, const wchar_t*, int).
template <ZXSSignature Sig, auto Fn, class Engine, class O>
int ZXSRegisterMember(Engine& engine, const wchar_t* name, O* object)
{
    static_assert(zxs_detail::WrapMember<Fn>::FitsObject(Sig), "native function types differ from its signature letters");
    static_assert(std::is_same_v<typename zxs_detail::WrapMember<Fn>::Object, O>, "object type differs");
    return engine.RegisterApi(name, Sig.text, &zxs_detail::WrapMember<Fn>::WithObject, object);
}
