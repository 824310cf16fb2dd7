// Stand-ins for a broken module: one whose exported word points somewhere
// other than its entry point, and (MORVU_FAKE_WITHOUT_WORD) one without the word.
#include "morvu.h"

extern "C" {

MORVU_EXPORT void *decode_instructions_virtual(uint64_t, uint64_t, const void *, uint64_t,
                                               event_callback_t, void *, printf_callback_t,
                                               void *, const char *, int) {
  return nullptr;
}

#ifndef MORVU_FAKE_WITHOUT_WORD
static void *elsewhere(uint64_t, uint64_t, const void *, uint64_t, event_callback_t, void *,
                       printf_callback_t, void *, const char *, int) {
  return nullptr;
}
MORVU_EXPORT extern const decode_instructions_virtual_t decode_func_virtual_address = &elsewhere;
#endif

}  // extern "C"
