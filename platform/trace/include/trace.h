// Trace markers of the device's tracing library (host stand-in).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void trace_begin(unsigned long tag, const char* label);
void trace_end(unsigned long tag);

// Test hooks of the stand-in: it records the labels of trace_begin.
// Number of trace_begin calls recorded since the last reset.
int trace_standin_count(void);
// Copies the label of record i (oldest first) into buf (cut, terminated);
// returns its tag, or 0 when i is out of range.
unsigned long trace_standin_label(int i, char* buf, int len);
// Number of trace_end calls since the last reset.
int trace_standin_end_count(void);
void trace_standin_reset(void);

#ifdef __cplusplus
}
#endif
