#pragma once
// What the viewer reaches the world through, handed from the program's main
// down to its windows and camera clients: the clock every time rule reads,
// the runner of outside programs and the maker of camera clients.

#include "CreateIPCamera.h"
#include "oxa/clock.h"
#include "oxa/run_program.h"

struct Viewer_Seams {
  oxa::Clock& clock;
  oxa::ProgramRunner& runner;
  Camera_Client_Factory make_camera = CreateIPCamera;
};
