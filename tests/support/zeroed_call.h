// For white-box tests: a call's record as the entry point hands it to set-up,
// zeroed, with both callbacks recording into a RecordingHost.
#pragma once

#include <cstring>

#include "morvu_internal.h"
#include "recording_host.h"

namespace morvu_test {

struct ZeroedCall {
  RecordingHost host;
  morvu::app_data app;

  ZeroedCall() {
    memset(&app, 0, sizeof app);
    app.event_callback = RecordingHost::on_event;
    app.event_stream = &host;
    app.printf_callback = RecordingHost::on_printf;
    app.printf_stream = &host;
  }
  ZeroedCall(const ZeroedCall &) = delete;
  ZeroedCall &operator=(const ZeroedCall &) = delete;
};

}  // namespace morvu_test
