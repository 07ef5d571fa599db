// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/gl_picture.h"

#include <GL/glew.h>

namespace platform {

// An empty picture leaves the texture as it is. A texture of the same size is overwritten in
// place; on the first upload or a new size, its storage is reallocated and the new size recorded.
void upload_picture(GlPicture& gl, const Picture& picture) {
  if (picture.rgba.empty()) return;
  const bool same_size =
      gl.texture != 0 && gl.width_px == picture.width_px && gl.height_px == picture.height_px;
  if (gl.texture == 0) glGenTextures(1, &gl.texture);
  glBindTexture(GL_TEXTURE_2D, gl.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (same_size) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width_px, picture.height_px, GL_RGBA,
                    GL_UNSIGNED_BYTE, picture.rgba.data());
    return;
  }
  // Nearest filtering keeps each picture pixel a sharp N x N block. Clamping stops the edge texels
  // from blending with the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width_px, picture.height_px, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, picture.rgba.data());
  gl.width_px = picture.width_px;
  gl.height_px = picture.height_px;
}

// The whole window is cleared to black first. The quad then covers only width * scale by height *
// scale from the top left; a 640 x 480 picture at scale 2 covers 1280 x 960, and anything beyond
// stays black.
void draw_picture(const GlPicture& gl, int window_width_px, int window_height_px, int scale) {
  glViewport(0, 0, window_width_px, window_height_px);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, window_width_px, window_height_px, 0, -1, 1);  // y grows downwards, like the picture
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Before the first upload, the window is drawn black only.
  if (gl.texture == 0) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, gl.texture);
  // GL_REPLACE shows the texels exactly as stored, whatever the current colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const auto w = static_cast<GLfloat>(gl.width_px * scale);
  const auto h = static_cast<GLfloat>(gl.height_px * scale);
  glBegin(GL_QUADS);
  // Texture row 0 is the picture's top row, and the flipped projection puts y = 0 at the top, so
  // (0,0) maps to (0,0).
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(w, 0);
  glTexCoord2f(1, 1);
  glVertex2f(w, h);
  glTexCoord2f(0, 1);
  glVertex2f(0, h);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

}  // namespace platform
