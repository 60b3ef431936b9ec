#pragma once
// Warnings a renderer gives the user during a frame: a small window of the
// interface (Dear ImGui) when an interface frame is open, else a yellow line
// on the error stream (service mode, tests), so a frame drawn outside the
// interface never touches ImGui's state.

namespace RendererWarning {

// title: the window's title; text: its one line.
void show(const char *title, const char *text);

} // namespace RendererWarning
