// The declarations of the fragment-list processor's W x H lists and the
// fragment-list library over them (libabuffer's, inserted as
// FragmentListLibrary), shared by its insertion and resolve programs
// (inserted as ListHeader after their #version and #extension lines).
//@fragment
uniform uint u_ResX;
uniform uint u_ResY;
#define COHERENT_UIMAGE coherent uimageBuffer
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
#define FL_W u_ResX
#define FL_H u_ResY
//@insert FragmentListLibrary
