// Carrier of the precompiled headers that the test programs and the libraries built on Qt reuse.
