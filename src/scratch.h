/* scratch.h: the native library's one owner of raw heap storage, scratch_buffer<T>. */
#ifndef SORVANE_SCRATCH_H
#define SORVANE_SCRATCH_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fail.h"

struct dloat;
struct hpn;

/* The name of T as the allocation message spells it. */
template <class T> struct scratch_type_name;
template <> struct scratch_type_name<unsigned char> { static const char *get() { return "unsigned char"; } };
template <> struct scratch_type_name<char> { static const char *get() { return "char"; } };
template <> struct scratch_type_name<int> { static const char *get() { return "int"; } };
template <> struct scratch_type_name<double> { static const char *get() { return "double"; } };
template <> struct scratch_type_name<long double> { static const char *get() { return "long double"; } };
template <> struct scratch_type_name<struct dloat> { static const char *get() { return "struct dloat"; } };
template <> struct scratch_type_name<struct dloat *> { static const char *get() { return "struct dloat *"; } };
template <> struct scratch_type_name<struct hpn> { static const char *get() { return "struct hpn"; } };

/* count elements of T (a type without constructors: bytes, numbers, plain
 * records), contents unset, owned until the holder ends, also when an error
 * leaves, unless release() has handed them on. With Inline > 0, a count up
 * to Inline is held inside the holder itself (on the caller's stack) and
 * only larger ones come from the heap: for the short strings of operations
 * that run often, where an allocation would cost a noticeable part of the
 * time. When heap memory cannot be had it fails in the library's way: prints
 *     "Error: cannot allocate memory of <count>*sizeof(<T>)[ for <purpose>]\n"
 * and throws the error exception, with nothing allocated. A count below 1
 * still gets one element, so that success never means a null pointer; the
 * message names the count asked for. */
template <class T, long long Inline = 0> class scratch_buffer {
public:
    explicit scratch_buffer(long long count, const char *purpose = nullptr) : p_(local_)
    {
        if (Inline > 0 && count <= Inline)
            return;
        p_ = nullptr;
        const unsigned long long n = count > 1 ? static_cast<unsigned long long>(count) : 1u;
        if (n <= SIZE_MAX / sizeof(T))
            p_ = static_cast<T *>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
        if (p_ == nullptr)
            sorvane_fail("Error: cannot allocate memory of %lld*sizeof(%s)%s%s\n", count,
                         scratch_type_name<T>::get(), purpose ? " for " : "", purpose ? purpose : "");
    }
    ~scratch_buffer()
    {
        if (p_ != local_)
            std::free(p_);
    }
    scratch_buffer(const scratch_buffer &) = delete;
    scratch_buffer &operator=(const scratch_buffer &) = delete;

    T *get() const { return p_; }
    T &operator[](long long i) const { return p_[i]; }
    T *operator->() const { return p_; }

    /* Sets the first count elements to all-zero bytes. */
    void zero(long long count) { std::memset(p_, 0, static_cast<size_t>(count) * sizeof(T)); }

    /* Hands heap storage to the caller, who frees it with std::free; only
     * for holders without inline storage. */
    T *release()
    {
        static_assert(Inline == 0, "inline storage cannot be handed on");
        T *p = p_;
        p_ = local_;
        return p;
    }

private:
    T *p_;
    T local_[Inline > 0 ? Inline : 1];
};

#endif
