# Installation of the documentation and the packages (CPack).
