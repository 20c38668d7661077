#pragma once
// The composition root's two halves: the registries every reader of
// templates and scripts needs (component types, step keys' launchers), and
// the services start-up gets: the bundle update and loader, the session's
// server half and the experiment frame's panels.

#include "flows/Boot.h"

namespace lab {

class SessionServer;

// Registers every step key's launcher and every component type the
// templates name. The tools call it too, to read templates as the player does.
void ConnectSubsystems();

// What start-up is handed in the player: the real bundle update and loader,
// `server` as the session's server half (it must outlive the run), and the
// panels of the title bar and the view camera.
StartUpServices PlayerStartUpServices(SessionServer& server);

}  // namespace lab
