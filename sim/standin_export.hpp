// The export mark of the stand-in modules' entry points: the only symbols they
// show (everything else, the platform layer they carry included, stays inside).
#ifndef VEXA_SIM_STANDIN_EXPORT_HPP
#define VEXA_SIM_STANDIN_EXPORT_HPP

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif
