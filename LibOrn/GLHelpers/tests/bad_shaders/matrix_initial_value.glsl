//@fragment
#version 430 core
uniform mat4 m = mat4(1.0);
void main() {}
