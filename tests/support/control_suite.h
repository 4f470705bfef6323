// The answers of IVolumeBoost that the filter and the transform share, as
// one suite of tests over any object that answers it. A test program that
// links the suite (library control_suite) instantiates it for its objects:
//   INSTANTIATE_TEST_SUITE_P(Filter, VolumeBoostControlTest,
//                            testing::Values(ControlSubject{"filter", NewTarnControl, VFW_E_TYPE_NOT_ACCEPTED}));
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <wrl/client.h>

#include "ivolumeboost.h"
#include "media_types.h"
#include "platform.h"

struct ControlSubject {
    const char* name;
    // A new, unaggregated object's IVolumeBoost.
    Microsoft::WRL::ComPtr<IVolumeBoost> (*create)();
    // What SetFormat answers for a format the object does not take.
    HRESULT refusedFormat;
};

// Names the subject in the test's output.
inline void PrintTo(const ControlSubject& subject, std::ostream* out) { *out << subject.name; }

class VolumeBoostControlTest : public testing::TestWithParam<ControlSubject> {
protected:
    Microsoft::WRL::ComPtr<IVolumeBoost> NewControl() const;
    // A new object whose current format and channel path have the shape's format.
    Microsoft::WRL::ComPtr<IVolumeBoost> ControlWithFormat(const WaveShape& shape) const;
};
