/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: cebcc40c13b406107117f3438faa878da4ddcb22 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvan_entext, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, text, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, codepage, IS_LONG, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvan_detext, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, base64, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, codepage, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, strict, _IS_BOOL, 0, "false")
ZEND_END_ARG_INFO()

#define arginfo_korvan_getpass arginfo_korvan_entext

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvan_check_password, 0, 2, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, password, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, stored, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, codepage, IS_LONG, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvan_version, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvan_codepages, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Korvan_URL___construct, 0, 0, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, codepage, IS_LONG, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Korvan_URL_EnText, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, text, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Korvan_URL_DeText, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, base64, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_class_Korvan_URL_GetPass arginfo_class_Korvan_URL_EnText

#define arginfo_class_Korvan_URL_Version arginfo_korvan_version


ZEND_FUNCTION(korvan_entext);
ZEND_FUNCTION(korvan_detext);
ZEND_FUNCTION(korvan_getpass);
ZEND_FUNCTION(korvan_check_password);
ZEND_FUNCTION(korvan_version);
ZEND_FUNCTION(korvan_codepages);
ZEND_METHOD(Korvan_URL, __construct);
ZEND_METHOD(Korvan_URL, EnText);
ZEND_METHOD(Korvan_URL, DeText);
ZEND_METHOD(Korvan_URL, GetPass);
ZEND_METHOD(Korvan_URL, Version);


static const zend_function_entry ext_functions[] = {
	ZEND_FE(korvan_entext, arginfo_korvan_entext)
	ZEND_FE(korvan_detext, arginfo_korvan_detext)
	ZEND_FE(korvan_getpass, arginfo_korvan_getpass)
	ZEND_FE(korvan_check_password, arginfo_korvan_check_password)
	ZEND_FE(korvan_version, arginfo_korvan_version)
	ZEND_FE(korvan_codepages, arginfo_korvan_codepages)
	ZEND_FE_END
};


static const zend_function_entry class_Korvan_URL_methods[] = {
	ZEND_ME(Korvan_URL, __construct, arginfo_class_Korvan_URL___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(Korvan_URL, EnText, arginfo_class_Korvan_URL_EnText, ZEND_ACC_PUBLIC)
	ZEND_ME(Korvan_URL, DeText, arginfo_class_Korvan_URL_DeText, ZEND_ACC_PUBLIC)
	ZEND_ME(Korvan_URL, GetPass, arginfo_class_Korvan_URL_GetPass, ZEND_ACC_PUBLIC)
	ZEND_ME(Korvan_URL, Version, arginfo_class_Korvan_URL_Version, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};

static zend_class_entry *register_class_Korvan_URL(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Korvan", "URL", class_Korvan_URL_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	class_entry->ce_flags |= ZEND_ACC_FINAL|ZEND_ACC_NO_DYNAMIC_PROPERTIES|ZEND_ACC_NOT_SERIALIZABLE;

	zval property_codepage_default_value;
	ZVAL_UNDEF(&property_codepage_default_value);
	zend_string *property_codepage_name = zend_string_init("codepage", sizeof("codepage") - 1, 1);
	zend_declare_typed_property(class_entry, property_codepage_name, &property_codepage_default_value, ZEND_ACC_PUBLIC|ZEND_ACC_READONLY, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_LONG));
	zend_string_release(property_codepage_name);

	return class_entry;
}
