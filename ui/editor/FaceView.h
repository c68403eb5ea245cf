#pragma once

// The main face.
class FaceView
{
};
