/* A small module that the loader tests load by name. Each build of it answers with
 * its own letter and declares its own version (or none), so a test can tell which
 * copy the search found. */
#include <stdint.h>

#if defined(_WIN32)
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

PROBE_EXPORT int probe_answer(void)
{
    return PROBE_ANSWER;
}

#if defined(PROBE_VERSION) && !defined(_WIN32)
/* Windows builds carry the version in their resource instead. */
PROBE_EXPORT int32_t VexaModuleVersion(uint16_t words[4])
{
    const uint16_t v[4] = {PROBE_VERSION};
    for (int i = 0; i < 4; ++i)
        words[i] = v[i];
    return 1;
}
#endif
