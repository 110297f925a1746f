// The engine was built against its own patched SDL2; the system's stock SDL2 lacks three window flags and
// the keyboard grab call. Neither matters to a program without windows: the flags are no-ops here and the
// grab falls back to the stock window grab.
#pragma once
#include <SDL2/SDL.h>
#ifndef SDL_WINDOW_DIALOG
#define SDL_WINDOW_DIALOG 0
#endif
#ifndef SDL_WINDOW_DND
#define SDL_WINDOW_DND 0
#endif
#ifndef SDL_WINDOW_NOTIFICATION
#define SDL_WINDOW_NOTIFICATION 0
#endif
#define SDL_SetKeyboardGrab(Window, Grabbed) SDL_SetWindowGrab((Window), (Grabbed))
