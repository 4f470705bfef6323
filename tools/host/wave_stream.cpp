/*
 * Lets a reader that expects a COM stream read the bytes of a PresentedWave. Read and Seek share
 * one position, and the lock makes each of them a single step when several threads call. Stat
 * reports the size, and calls that would change the bytes are refused.
 */
#include "wave_stream.h"

#include <mutex>
#include <new>

#include "host_object.h"

namespace {

class WaveStream final : public HostObject<IStream> {
public:
    explicit WaveStream(const PresentedWave& wave) : m_wave(wave) {}

    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_lock);
        // Copies from the current position; the position then moves by what was copied, not by
        // what was asked for.
        const std::size_t copied = m_wave.Read(m_position, static_cast<std::uint8_t*>(buffer), count);
        m_position += copied;
        if (read) *read = static_cast<ULONG>(copied);
        // Fewer bytes than asked for is S_FALSE, not a failure: with 10 bytes left, a read of 16
        // gives 10.
        return copied == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        LONGLONG base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(m_wave.Size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // From position 100, a move of -40 under STREAM_SEEK_CUR gives 60. A negative target is
        // refused and leaves the position as it was; one past the end is accepted.
        const LONGLONG target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<std::uint64_t>(target);
        if (position) position->QuadPart = m_position;
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        // Clearing the structure also leaves the name null, so a caller that frees it has nothing
        // to free.
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = {};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_wave.Size();
        stat->grfMode = STGM_READ;
        return S_OK;
    }

    // Read-only, one view: the rest is refused.
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // Succeeds because nothing is ever written, so there is nothing to commit or to revert.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    // The interfaces this object answers to beyond what HostObject handles itself;
    // ISequentialStream is the base of IStream.
    bool Answers(REFIID riid) const override { return riid == IID_ISequentialStream || riid == IID_IStream; }

    const PresentedWave& m_wave;
    std::mutex m_lock;
    std::uint64_t m_position = 0;
};

}  // namespace

IStream* CreateWaveStream(const PresentedWave& wave) { return new (std::nothrow) WaveStream(wave); }
