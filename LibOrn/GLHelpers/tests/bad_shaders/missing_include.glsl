//@fragment
//@include no_such_piece.glsl
void main() {}
