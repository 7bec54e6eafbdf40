#pragma once

namespace qv {

// Every seam is an interface I with a static I::real() giving the real implementation.
// Tests put a fake in place for a scope; the program never installs anything.
template <class I>
struct SeamSlot {
    static inline I* installed = nullptr;
};

template <class I>
I& seam()
{
    return SeamSlot<I>::installed ? *SeamSlot<I>::installed : I::real();
}

template <class I>
class ScopedSeam {
public:
    explicit ScopedSeam(I* fake) : m_previous(SeamSlot<I>::installed) { SeamSlot<I>::installed = fake; }
    ~ScopedSeam() { SeamSlot<I>::installed = m_previous; }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    I* m_previous;
};

} // namespace qv
