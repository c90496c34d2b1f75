#pragma once
// The optical libraries (libburn, libcdio, cdio-paranoia) and the drive layer
// over them live in the module "plenkoptical.so". The program loads it at its
// first drive job, so a session that never burns or reads a CD does not map
// them; everything the jobs need comes through this one object.
#include "platform/optical/AudioDiscJob.h"
#include "platform/optical/OpticalDrive.h"

#include <memory>
#include <string>
#include <vector>

namespace plenk::platform {

class OpticalLibrary {
public:
    virtual ~OpticalLibrary() = default;
    // StartOpticalLibraries and StopOpticalLibraries (counted).
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // FindOpticalDrives: needs a Start.
    virtual std::vector<std::unique_ptr<OpticalDrive>> FindDrives() = 0;
    // A new burn job with its disc title.
    virtual std::unique_ptr<AudioDiscJob> NewAudioDiscJob(const std::string& discTitle) = 0;
};

// The module's entry: its one OpticalLibrary, which lives as long as the program.
inline constexpr char kOpticalModuleName[] = "plenkoptical.so";
inline constexpr char kOpticalLibraryName[] = "PlenkOpticalLibrary";
using OpticalLibraryEntry = OpticalLibrary* (*)();

// The module's library from `folder`; null with `error` set when it cannot be loaded.
OpticalLibrary* LoadOpticalLibrary(const std::string& folder, std::string& error);

}  // namespace plenk::platform
