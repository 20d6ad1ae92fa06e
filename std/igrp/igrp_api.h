/*
 * igrp_api.h - marks the library's exported entry points; everything else
 * in it has hidden visibility.
 */
#ifndef IGRP_API_H
#define IGRP_API_H

#ifndef IGRP_API
#if defined(__GNUC__)
#define IGRP_API __attribute__((visibility("default")))
#else
#define IGRP_API
#endif
#endif

#endif /* IGRP_API_H */
