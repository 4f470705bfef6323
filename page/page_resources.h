// Resource ids of the boost property page, shared by its resource script and its code.
#pragma once

#define IDD_TARN_PROPERTIES 101  // the page's dialog
#define IDS_TARN_TITLE 102       // the page's title, the frame's tab caption
