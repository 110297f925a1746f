// The build configuration and what it switches on, as the engine decides them: exactly one of UE_BUILD_DEBUG,
// UE_BUILD_DEVELOPMENT and UE_BUILD_SHIPPING is 1 (the build defines it; Development when none is). Checks are
// compiled in Debug and Development; a Shipping build, which is what a released game server runs, has none.
// Slow checks are compiled in Debug only.
#pragma once

#ifndef UE_BUILD_DEBUG
#define UE_BUILD_DEBUG 0
#endif
#ifndef UE_BUILD_SHIPPING
#define UE_BUILD_SHIPPING 0
#endif
#ifndef UE_BUILD_DEVELOPMENT
#define UE_BUILD_DEVELOPMENT (!UE_BUILD_DEBUG && !UE_BUILD_SHIPPING)
#endif

#if UE_BUILD_DEBUG + UE_BUILD_DEVELOPMENT + UE_BUILD_SHIPPING != 1
#error Exactly one of UE_BUILD_DEBUG, UE_BUILD_DEVELOPMENT and UE_BUILD_SHIPPING should be 1
#endif

#ifndef USE_CHECKS_IN_SHIPPING
#define USE_CHECKS_IN_SHIPPING 0
#endif

#if UE_BUILD_SHIPPING
#define DO_CHECK USE_CHECKS_IN_SHIPPING
#else
#define DO_CHECK 1
#endif
#define DO_GUARD_SLOW UE_BUILD_DEBUG
