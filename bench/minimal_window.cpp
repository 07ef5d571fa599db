// SPDX-License-Identifier: GPL-2.0-or-later
// The floor for the window's start-up: freeglut and GLEW, one 640 x 480
// window, one frame cleared to the program's background colour, then an
// idle loop. window_figures times it beside the program in the same run.
#include <GL/glew.h>

#include <GL/freeglut.h>

namespace {

void draw() {
  glClearColor(81 / 255.0f, 40 / 255.0f, 81 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(640, 480);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("minimal");
  if (glewInit() != GLEW_OK) return 1;
  glutDisplayFunc(draw);
  glutMainLoop();
}
