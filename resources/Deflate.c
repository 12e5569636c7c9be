// SPDX-License-Identifier: MIT
/* Compresses a file with zlib at the highest level, for the build: the banner's larger
   copies go into the program so, and the kits decode them only at their scales.
     deflate IN OUT */
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: deflate IN OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    size_t size = 0, room = 1 << 20;
    unsigned char* data = malloc(room);
    size_t got;
    while (data && (got = fread(data + size, 1, room - size, in)) > 0) {
        size += got;
        if (size == room) {
            room *= 2;
            unsigned char* grown = realloc(data, room);
            if (!grown)
                free(data);
            data = grown;
        }
    }
    int failed = ferror(in);
    fclose(in);
    if (!data || failed) {
        fprintf(stderr, "deflate: cannot read %s\n", argv[1]);
        free(data);
        return 1;
    }
    uLongf length = compressBound(size);
    unsigned char* out = malloc(length);
    if (!out || compress2(out, &length, data, size, Z_BEST_COMPRESSION) != Z_OK) {
        fprintf(stderr, "deflate: cannot compress %s\n", argv[1]);
        free(data);
        free(out);
        return 1;
    }
    FILE* file = fopen(argv[2], "wb");
    int written = file && fwrite(out, 1, length, file) == length;
    if (file && fclose(file) != 0)
        written = 0;
    free(data);
    free(out);
    if (!written) {
        fprintf(stderr, "deflate: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
