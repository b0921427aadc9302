/* The server's side of the UDF interface: the argument and result structures the server passes to
 * a function. MySQL 8 installs them as <mysql/udf_registration_types.h>, which is used where it is
 * found. MariaDB installs them only with its server's sources: the <mysql.h> of Connector/C
 * (libmariadb-dev) has an older UDF_INIT whose max_length is an unsigned int where the server
 * reads an unsigned long, so that a length set through it would keep the server's upper half.
 * They are declared here as the MariaDB 10.11 server has them (include/mysql_com.h there). */
#ifndef KORVAN_MYSQL_UDF_H
#define KORVAN_MYSQL_UDF_H

#if defined(__has_include)
#if __has_include(<mysql/udf_registration_types.h>)
#include <mysql/udf_registration_types.h>
#define KORVAN_UDF_MYSQL 1
#endif
#endif

#ifdef KORVAN_UDF_MYSQL
#include <stdbool.h>
typedef bool korvan_udf_bool;
#else
typedef char korvan_udf_bool;

enum Item_result { STRING_RESULT = 0, REAL_RESULT, INT_RESULT, ROW_RESULT, DECIMAL_RESULT, TIME_RESULT };

typedef struct UDF_ARGS {
    unsigned int arg_count;
    enum Item_result *arg_type;
    char **args;            /* NULL for a NULL value; a long long for INT_RESULT */
    unsigned long *lengths; /* bytes of each string: in the init function, the most it may have */
    char *maybe_null;
    const char **attributes;
    unsigned long *attribute_lengths;
    void *extension;
} UDF_ARGS;

typedef struct UDF_INIT {
    korvan_udf_bool maybe_null;
    unsigned int decimals;
    unsigned long max_length; /* of a string result, in bytes: the type a CREATE TABLE ... SELECT gives */
    char *ptr;                /* the function's own, from init to deinit */
    korvan_udf_bool const_item;
    void *extension;
} UDF_INIT;
#endif

#endif
