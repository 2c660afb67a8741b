#pragma once

// El programa de ejemplo del editor de la consola (pestaña "VEK").
inline const char *const MUESTRA = "a = (4 + 2);\n"
                                   "#repite{\n"
                                   "   #si( a >> 10 ){\n"
                                   "       #sal 3;\n"
                                   "   }\n"
                                   "  #sisal;\n"
                                   "  #echo a & \" \";\n"
                                   "  a = a + 1;\n"
                                   "}\n"
                                   "#echo \"FIN\";";
