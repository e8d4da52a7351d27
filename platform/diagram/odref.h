// A pointer that holds one reference of a diagram object (a component, a
// connection or a model): it takes the reference when it is given the object
// and gives it back when it lets go, so that the last holder's going deletes
// the object.
#pragma once

#include <cstddef>
#include <utility>

template <class T>
class CODRef {
public:
    CODRef() = default;
    CODRef(std::nullptr_t) {}
    explicit CODRef(T* object) : m_p(object)
    {
        if (m_p)
            m_p->AddRef();
    }
    CODRef(const CODRef& other) : CODRef(other.m_p) {}
    CODRef(CODRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // A holder of a derived object holds it as its base too.
    template <class U>
    CODRef(const CODRef<U>& other) : CODRef(other.get())
    {
    }
    // Takes over a reference the caller already holds, without taking another.
    [[nodiscard]] static CODRef Adopt(T* object)
    {
        CODRef held;
        held.m_p = object;
        return held;
    }
    ~CODRef()
    {
        if (m_p)
            m_p->Release();
    }
    // The new object's reference is taken before the old one is given back,
    // and the pointer is already the new one when the old object goes.
    CODRef& operator=(CODRef other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    void reset(T* object = nullptr) { *this = CODRef(object); }
    // Hands the reference over to whoever takes the pointer, without giving it
    // back, and leaves this holder empty.
    T* release() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A new object, held from the start.
template <class T, class... A>
CODRef<T> MakeODRef(A&&... args)
{
    return CODRef<T>(new T(std::forward<A>(args)...));
}
