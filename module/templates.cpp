// The module's class table: what DllGetClassObject can create.

#include "factory.h"
#include "setup.h"
#include "tarn.h"
#include "tarn_properties.h"

CFactoryTemplate g_Templates[] = {
    {TARN_FILTER_NAME, &CLSID_Ctarn, Ctarn::CreateInstance, nullptr, &g_FilterSetup},
    {L"Quorvel Property Page", &CLSID_CtarnProperties, CtarnProperties::CreateInstance, nullptr, nullptr},
};

int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
