#include "plugin_layout.h"

// LADSPA ids 7391 to 7393: outside the development range (1 to 1000), and
// ours alone.
const PluginVariant kVariants[kPluginVariants] = {
    {"tarn_mono", "mono", "Tarn boost (mono)", 7391, nullptr, 1, {{"in", "out", "In", "Out", nullptr}}},
    {"tarn_stereo",
     "stereo",
     "Tarn boost (stereo)",
     7392,
     "StereoGroup",
     2,
     {{"in_l", "out_l", "In left", "Out left", "left"}, {"in_r", "out_r", "In right", "Out right", "right"}}},
    {"tarn_51",
     "51",
     "Tarn boost (5.1)",
     7393,
     "FivePointOneGroup",
     6,
     {{"in_l", "out_l", "In left", "Out left", "left"},
      {"in_r", "out_r", "In right", "Out right", "right"},
      {"in_c", "out_c", "In centre", "Out centre", "center"},
      {"in_lfe", "out_lfe", "In LFE", "Out LFE", "lowFrequencyEffects"},
      {"in_rl", "out_rl", "In rear left", "Out rear left", "rearLeft"},
      {"in_rr", "out_rr", "In rear right", "Out rear right", "rearRight"}}},
};
