// The control interface's shared answers (control_suite.h) on the filter.

#include "control_suite.h"
#include "tarn_module.h"

INSTANTIATE_TEST_SUITE_P(Filter, VolumeBoostControlTest,
                         testing::Values(ControlSubject{"filter", NewTarnControl, VFW_E_TYPE_NOT_ACCEPTED}));
