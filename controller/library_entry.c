/* The shared library's own translation unit; everything it exports comes
 * from the controller core linked in whole. */
