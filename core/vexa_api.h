/*
 * VEXA_API marks the library's C entry points.
 *
 * A static build needs nothing. A shared build (libvexacore.so, vexacore.dll)
 * exports exactly the marked functions and data: the build of the library itself
 * defines VEXA_BUILDING_LIBRARY, and every user of the shared library sees
 * VEXA_SHARED_LIBRARY through the imported target, so that Windows imports the
 * symbols from the DLL.
 */
#ifndef VEXA_CORE_VEXA_API_H
#define VEXA_CORE_VEXA_API_H

#if defined(VEXA_SHARED_LIBRARY)
#  if defined(_WIN32)
#    if defined(VEXA_BUILDING_LIBRARY)
#      define VEXA_API __declspec(dllexport)
#    else
#      define VEXA_API __declspec(dllimport)
#    endif
#  else
#    define VEXA_API __attribute__((visibility("default")))
#  endif
#else
#  define VEXA_API
#endif

#endif
