// The module's class table: what DllGetClassObject can create.

#include "factory.h"
#include "tarn_transform.h"
#include "transform_name.h"

CFactoryTemplate g_Templates[] = {
    {TARN_TRANSFORM_NAME, &CLSID_CtarnTransform, CtarnTransform::CreateInstance, nullptr, nullptr},
};

int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
