// The program the layer checks link (tests/layers.cmake): it only has to link.
int main() {
    return 0;
}
