// Test control of the stand-in face-detection library (libstface_fd_api.so).
// Not part of the vendor interface: tests link the stand-in and use these to
// script faces, inject failures and look for leaked or doubly released results.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Back to defaults: no scripted faces, no faults, 240 landmarks, counters kept.
void stface_standin_reset(void);
// Scripted faces replace the LUMIVANE_FACES file while any are set.
// Box in input pixels (left, top, right, bottom), angles in degrees,
// quality in [0, 1]: the share of landmarks reported visible.
void stface_standin_add_face(int left, int top, int right, int bottom, float roll, float yaw,
                             float pitch, float quality);
// A record of 4,712 bytes returned byte for byte, in order with the faces
// above: for values no scripted face would give.
void stface_standin_add_record(const void* record);
// The record a face scripted with these values (all landmarks visible) gets.
void stface_standin_fill_record(int left, int top, int right, int bottom, float roll, float yaw, float pitch,
                                int landmarks, void* record);
void stface_standin_clear_faces(void);
// Landmark k (x, y in input pixels) that a face scripted with this box and
// roll is reported with.
void stface_standin_landmark(int left, int top, int right, int bottom, float roll, int k, float xy[2]);
// Faults: state returned by cv_face_detect / cv_face_create_detector /
// cv_face_detect_set_threshold (0 = success).
void stface_standin_set_detect_state(int state);
void stface_standin_set_create_state(int state);
// Creation returns state 0 but writes no handle.
void stface_standin_set_null_handle(int on);
void stface_standin_set_threshold_state(int state);
// Landmark count written into every record (240, 285, 296 or anything else).
void stface_standin_set_landmark_count(int count);
// Repeat the scripted faces until at least this many records are returned.
void stface_standin_set_min_faces(int count);

// Book-keeping.
int stface_standin_live_detectors(void);
int stface_standin_live_results(void);   // result arrays not yet released
int stface_standin_bad_releases(void);   // releases of unknown/already released arrays, or after their detector went
int stface_standin_call_count(const char* function);
// Last values the library passed in.
float stface_standin_last_threshold(void);
int stface_standin_last_pixel_format(void);
int stface_standin_last_option(void);
int stface_standin_last_create_flags(void);
// The 16-byte parameter block last passed to cv_face_detect.
void stface_standin_last_params(int out[4]);

#ifdef __cplusplus
}
#endif
