#pragma once
// Exported interface of libQXAlgoCamLumivane.so.
#include <string>

#include "ImageOperation.h"

extern "C" {
const char* revaVadaBGSRGetVersionGallery();
long revaVadaBGSRGetVersionGalleryLong();
int revaVadaBGSRInitGallery(void** handle, const char* libpath, bool forceCopy);
int revaVadaBgsrProcessGallery(void* handle, void* unused, Image* pInputImage, Image* pOutputImage,
                               bool cameraMode, int iso, float exposureTime, float zoomValue);
int revaVadaBgsrSetParamGallery(void* handle, void* param);  // arguments are not read
int revaVadaBGSRUninitGallery(void* handle);
}

// C++ linkage: the host resolves these by their mangled names.
int revaVadaBGSRGetBypassPropertyGallery();
int revaVadaBGSRGetLogLevelGallery();

// Copies the runtime and detector libraries from "/odm/lib64" into folder.
void copyLib(const char* folder, bool force);
void copyFile(std::string source, std::string target, bool force);
