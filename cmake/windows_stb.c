// stb's image reader and PNG writer for the Windows build: the build machine's
// headers, which hold the code too.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
