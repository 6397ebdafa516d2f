// Test controls of the host stand-in of libVYRA.so: fault injection, holds and
// counters. Not part of the device runtime's interface.
//
// Use either by linking the target vyra_standin (the library's soname is
// libVYRA.so, so a later dlopen("libVYRA.so") returns the same instance), or
// through dlsym on a dlopen("libVYRA.so") handle with the *Fn typedefs below.
//
// The same faults can be set through environment variables, read when the
// library is loaded and again by vyra_standin_reset():
//   VYRA_STANDIN_FAIL_SESSION=<name>[,<name>...]  CreateSession fails for model
//                                                 paths containing a name
//   VYRA_STANDIN_FAIL_RUN=<n>[:<name>]            the n-th run from now (of
//                                                 models matching name) fails
//   VYRA_STANDIN_FAIL_TENSOR=<n>                  the n-th tensor creation from
//                                                 now returns null; -1: all do
//   VYRA_STANDIN_RUN_DELAY_US=<us>                every run sleeps this long
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Called inside every run that passed its checks, before the outputs are
// computed: model base name (e.g. "RRDBNet_sm8750.bin") and the 1-based
// count of runs of that model so far.
typedef void (*vyra_standin_run_hook)(const char* model, unsigned long run, void* cookie);

// Called inside every run that passed its checks, after the run hook, with
// the bytes of the run's first input: lets a test see what a model is shown.
typedef void (*vyra_standin_input_hook)(const char* model, unsigned long run, const unsigned char* input,
                                        unsigned long bytes, void* cookie);

// Clears counters and faults, then applies the environment variables above.
void vyra_standin_reset(void);

// CreateSession fails (non-zero) for model paths containing `name` while
// enabled. A null name with enable 0 clears every such fault.
void vyra_standin_fail_session(const char* name, int enable);

// The n-th run from now whose model path contains `name` (null or "": any
// model) returns non-zero and leaves the outputs untouched. n <= 0 disables.
void vyra_standin_fail_run(int n, const char* name);

// The n-th tensor creation from now returns null; -1 makes every creation
// return null; 0 disables.
void vyra_standin_fail_tensor(int n);

// Every run sleeps this many microseconds before computing.
void vyra_standin_set_run_delay_us(unsigned int us);

// Installs (or with null removes) the in-run callback.
void vyra_standin_set_run_hook(vyra_standin_run_hook hook, void* cookie);

// Installs (or with null removes) the input callback.
void vyra_standin_set_input_hook(vyra_standin_input_hook hook, void* cookie);

// Every later run whose model base name contains `name` stops, after the
// hooks and before computing, until the test lets it go; null or "" ends the
// holding and lets every stopped run go (so does vyra_standin_reset).
void vyra_standin_hold_runs(const char* name);

// Waits until `count` runs have stopped at the hold since it was set (those
// let go since included): 1 when they have, 0 after timeout_ms.
int vyra_standin_wait_held(unsigned long count, unsigned int timeout_ms);

// Lets the earliest stopped run go that is still held; made before a run
// stops, it lets that run pass.
void vyra_standin_release_run(void);

// Runs started (checks passed, failed runs included) of models whose base
// name contains `name`; null or "": all models.
unsigned long vyra_standin_run_count(const char* name);

// Objects alive right now.
long vyra_standin_live_tensors(void);
long vyra_standin_live_sessions(void);
long vyra_standin_live_interpreters(void);

// Times a session was released while tensors of it were alive, or an
// interpreter was deleted while sessions of it were open.
unsigned long vyra_standin_order_violations(void);

typedef void (*vyra_standin_reset_fn)(void);
typedef void (*vyra_standin_fail_session_fn)(const char*, int);
typedef void (*vyra_standin_fail_run_fn)(int, const char*);
typedef void (*vyra_standin_fail_tensor_fn)(int);
typedef void (*vyra_standin_set_run_delay_us_fn)(unsigned int);
typedef void (*vyra_standin_set_run_hook_fn)(vyra_standin_run_hook, void*);
typedef void (*vyra_standin_set_input_hook_fn)(vyra_standin_input_hook, void*);
typedef void (*vyra_standin_hold_runs_fn)(const char*);
typedef int (*vyra_standin_wait_held_fn)(unsigned long, unsigned int);
typedef void (*vyra_standin_release_run_fn)(void);
typedef unsigned long (*vyra_standin_run_count_fn)(const char*);
typedef long (*vyra_standin_live_count_fn)(void);
typedef unsigned long (*vyra_standin_order_violations_fn)(void);

#ifdef __cplusplus
}
#endif
