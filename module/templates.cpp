// The module's class table: what DllGetClassObject can create.

#include "factory.h"
#include "setup.h"
#include "tarn.h"

CFactoryTemplate g_Templates[] = {
    {TARN_FILTER_NAME, &CLSID_Ctarn, Ctarn::CreateInstance, nullptr, &g_FilterSetup},
};

int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
