#version 450
// The arcade monitor's last pass for an HDR10 screen: its output is the PQ
// signal of BT.2020 in a 10-bit frame buffer (the SDR picture when the
// program says the screen is not HDR).
#pragma format A2B10G10R10_UNORM_PACK32
#define ARCADE_HDR
#include "arcade_monitor.inc"
