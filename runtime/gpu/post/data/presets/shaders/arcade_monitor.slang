#version 450
// The arcade monitor's last pass for an SDR screen.
#include "arcade_monitor.inc"
